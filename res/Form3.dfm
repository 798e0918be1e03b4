object Form3: TForm3
  Left = 0
  Top = 0
  Caption = '.:: Vendrolix - By Equipe Vendrolix ::.'
  ClientHeight = 90
  ClientWidth = 446
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object Edit1: TEdit
    Left = 32
    Top = 34
    Width = 241
    Height = 26
    Font.Charset = ANSI_CHARSET
    Font.Color = clWindowText
    Font.Height = -16
    Font.Name = 'Verdana'
    Font.Style = []
    ParentFont = False
    ReadOnly = True
    TabOrder = 0
    Text = ''
  end
  object Button2: TButton
    Left = 279
    Top = 32
    Width = 130
    Height = 28
    Caption = 'Vendrolix'
    TabOrder = 1
    OnClick = Button2Click
  end
  object Label1: TLabel
    Left = 340
    Top = 69
    Width = 98
    Height = 13
    Caption = 'Equipe Vendrolix'
  end
end
